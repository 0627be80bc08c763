/*
 * Builds the parts shared by the session dialogs and handles their clicks and drags.
 * buildSessionDialogFrame lays out the window and returns its panel and grid, the kind of
 * arguments addSessionDialogLinks takes to put the links and the notice below the caller's own
 * controls. The widgets belong to their Qt parents, so the pointers in the returned structs are
 * valid only as long as the dialog lives. Texts and the help link's visibility are fixed while
 * building, whereas the click handlers read the session when clicked.
 */
#include "sessiondialog.h"

#include "request.h"
#include "startup.h"
#include "sessionsettings.h"
#include "platform/appdirs.h"
#include "platform/clicklabel.h"
#include "clientidentity.h"
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QWindow>

namespace {

// The product's notice texts under the controls (settings of the build).
const char kNoticeShort[] = "Copyright © Orvel. 保留所有权利。";
// Narrow literals that are decoded with fromUtf8, so the compiler has to store them as UTF-8 or
// the Chinese text is garbled.
const char kNoticeLong[] = "Orvel出入库管理软件客户端\r\n\r\n本软件受著作权法保护，未经许可不得复制或传播。";

}  // namespace

SessionDialogFrame buildSessionDialogFrame(QDialog *dialog)
{
    SessionDialogFrame f;
    // Replaces all window flags, which hides a window already on screen, so the frame is built
    // before the dialog is shown. Without a title bar the dialog needs dragWindowOnPress to be
    // movable.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setFixedSize(680, 518);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(9);
    dialog->setFont(font);
    dialog->setAutoFillBackground(true);

    auto *outer = new QHBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *picture = new QLabel(dialog);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setFixedWidth(388);
    picture->setAlignment(Qt::AlignCenter);
    picture->setWordWrap(true);
    // A gradient from top to bottom: each line is one colour, filled as a plain colour (a slanted
    // one is worked out pixel by pixel, about 6 ms of the first dialog's first paint).
    picture->setStyleSheet(QStringLiteral(
        "QLabel{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #4e7cb5,stop:1 #2b4f80);"
        "color:white;font-size:20px;font-weight:bold;}"));
    picture->setText(Session().TitleBase);
    f.picture = picture;
    outer->addWidget(picture);

    auto *panel = new QWidget(dialog);
    panel->setObjectName(QStringLiteral("GridPanel1"));
    // The stretch gives the panel what the picture leaves: 680 - 388 = 292 pixels, of which 244
    // remain between the grid's side margins of 24.
    outer->addWidget(panel, 1);
    f.panel = panel;

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(24, 24, 24, 16);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    // Columns 1 and 2 share the spare width, while column 0 stays as narrow as its contents allow.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    f.grid = grid;

    auto *logo = new QLabel(panel);
    logo->setObjectName(QStringLiteral("Image2"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setMinimumHeight(90);
    logo->setStyleSheet(QStringLiteral("QLabel{color:#2b4f80;font-size:18px;font-weight:bold;}"));
    // The title is copied once, so the caller sets it before building the frame; a later
    // setWindowTitle does not reach the logo.
    logo->setText(dialog->windowTitle());
    grid->addWidget(logo, 0, 0, 1, 3);
    f.logo = logo;
    return f;
}

QString ShortNoticeText()
{
    return QString::fromUtf8(kNoticeShort);
}

QString LongNoticeText()
{
    return QString::fromUtf8(kNoticeLong);
}

QString sessionHelpFile()
{
    // The order is the preference: the .doc file is returned only when there is no .CHM file.
    for (const char *name : {"使用说明.CHM", "使用说明.doc"}) {
        const QString path = LocalPath(Session().ExeDir, QString::fromUtf8(name));
        if (QFile::exists(path))
            return path;
    }
    return {};
}

SessionDialogLinks addSessionDialogLinks(QWidget *panel, QGridLayout *grid, int row)
{
    SessionDialogLinks l;
    auto *useDoc = new ClickLabel(QStringLiteral("使用说明"), panel);
    useDoc->setObjectName(QStringLiteral("LB_UseDoc"));
    useDoc->setToolTip(QStringLiteral("点击查看软件使用说明"));
    useDoc->setCursor(Qt::PointingHandCursor);
    useDoc->setStyleSheet(QStringLiteral("QLabel{color:green;font-weight:bold;}"));
    // Checked once here, so a help file added while the dialog is open does not bring the link up.
    useDoc->setVisible(!sessionHelpFile().isEmpty());
    useDoc->onClick = [] { OpenHelp(); };
    l.useDoc = useDoc;

    auto *url = new ClickLabel(Session().MakerWebBase, panel);
    url->setObjectName(QStringLiteral("LB_OfficialURL"));
    url->setToolTip(QStringLiteral("点击打开官方网站"));
    url->setCursor(Qt::PointingHandCursor);
    url->setStyleSheet(QStringLiteral("QLabel{color:blue;text-decoration:underline;}"));
    // Captures nothing and reads the address at click time, so it follows a changed setting
    // although the label keeps its old text.
    url->onClick = [] {
        if (WebBaseConfigured())
            OpenWebAddress(QUrl(Session().MakerWebBase));  // only web addresses
    };
    l.officialUrl = url;

    auto *copy = new ClickLabel(ShortNoticeText(), panel);
    copy->setObjectName(QStringLiteral("LB_CopyRight_S"));
    copy->setStyleSheet(QStringLiteral("QLabel{color:gray;}"));
    copy->setWordWrap(true);
    copy->onClick = [] { ShowInfo(LongNoticeText()); };
    l.copyRight = copy;

    auto *links = new QHBoxLayout;
    links->addWidget(useDoc);
    links->addStretch(1);
    links->addWidget(url);
    grid->addLayout(links, row, 0, 1, 3);
    grid->addWidget(copy, row + 1, 0, 1, 3);
    // The empty row below the notice takes the spare height and pushes the rest up. With row 5 the
    // links are in row 5, the notice in row 6 and the stretch in row 7, so the caller leaves all
    // three free.
    grid->setRowStretch(row + 2, 1);
    return l;
}

bool dragWindowOnPress(QWidget *window, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // The handle is null until the native window exists, and startSystemMove returns false where
    // the platform does not support it. In both cases the press counts as not taken.
    QWindow *handle = window->windowHandle();
    return handle && handle->startSystemMove();
}
