/*
 * Builds a fixed-size dialog that shows the product title, a version line and the vendor's web
 * address. The constructor lays out the widgets but leaves the version label empty; showEvent
 * fills it from the session, which other code may change between two showings. The address is a
 * plain label, so clicks on it arrive through eventFilter.
 */
#include "About.h"

#include "sessionsettings.h"
#include "platform/clicklabel.h"
#include "clientidentity.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

QString AboutVersionText(const SessionSettings &s)
{
    // One decimal in fixed notation keeps a trailing zero: a version of 4 gives "V4.0", not "V4".
    return QStringLiteral("V") + QString::number(s.ClientVersion, 'f', 1) + QStringLiteral("(Build")
        + QString::number(s.ClientBuild) + QStringLiteral(")[A") + QString::number(s.ServerActDbVer)
        + QStringLiteral("-S") + QString::number(s.ServerSysDbVer) + QStringLiteral("]");
}

TFrm_About::TFrm_About(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("关于我们"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(546, 358);

    auto *grid = new QGridLayout(this);
    auto *picture = new QLabel(Session().TitleBase, this);
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumHeight(150);
    QFont big = picture->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    picture->setFont(big);
    picture->setStyleSheet(QStringLiteral("background: #2b5797; color: white"));
    grid->addWidget(picture, 0, 0, 1, 3);
    grid->setColumnStretch(0, 30);
    grid->setColumnStretch(1, 35);
    grid->setColumnStretch(2, 35);
    grid->addWidget(new QLabel(QStringLiteral("版本："), this), 1, 0, Qt::AlignRight);
    LB_Ver = new QLabel(this);
    grid->addWidget(LB_Ver, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("官方网站："), this), 2, 0, Qt::AlignRight);
    LB_OfficialURL = new QLabel(Session().MakerWebBase, this);
    LB_OfficialURL->setCursor(Qt::PointingHandCursor);
    LB_OfficialURL->setToolTip(QStringLiteral("访问官方网站"));
    LB_OfficialURL->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline"));
    // QLabel has no clicked signal, so without this filter a release on the address would do
    // nothing.
    LB_OfficialURL->installEventFilter(this);
    grid->addWidget(LB_OfficialURL, 2, 1, 1, 2);
    grid->setRowStretch(3, 1);
}

void TFrm_About::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Read anew at each show, since the server's database versions get into the session only once
    // a server has replied.
    LB_Ver->setText(AboutVersionText(Session()));
}

bool TFrm_About::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LB_OfficialURL && event->type() == QEvent::MouseButtonRelease) {
        // The copy happens even when no web base is configured; only the opening depends on that.
        QApplication::clipboard()->setText(LB_OfficialURL->text());
        if (WebBaseConfigured())
            OpenWebAddress(QUrl(Session().MakerWebBase));  // only web addresses
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
