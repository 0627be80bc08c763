// The number box as an operator types into it: the characters it takes, the text it shows
// while edited and afterwards, and the value it keeps.
#include "dialogdriver.h"

#include "platform/numberedit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// Drives a NumberEdit through focus, typing and insertion, and compares its text during editing
// with its text and value after the focus has left. Both tests build a fresh Window for each data
// row, put 40 in the box and focus it, so replaced, refused and kept input can be told apart.
// Typed text is filtered character by character, while inserted text is accepted or refused as a
// whole.
class TstNumberEdit : public QObject {
    Q_OBJECT
private slots:
    void typing_data();
    void typing();
    void pastedText_data();
    void pastedText();
};

namespace {

// A shown window with the number box and a second box to take the focus away.
struct Window {
    // Declared first because box and other take it as parent while they are initialised; it also
    // deletes them.
    QWidget top;
    NumberEdit *box = new NumberEdit(&top);
    QLineEdit *other = new QLineEdit(&top);
    Window()
    {
        auto *l = new QVBoxLayout(&top);
        l->addWidget(box);
        l->addWidget(other);
        box->setDecimals(2);
        box->setDisplayFormat(QStringLiteral("#,##0.00"));
        top.show();
        // Widgets get keyboard focus only in the active window, so focusBox and leaveBox depend on
        // this.
        QApplication::setActiveWindow(&top);
        // Starts with the focus elsewhere, so that the first focusBox is a real focus change.
        leaveBox();
    }
    void focusBox()
    {
        box->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    void leaveBox()
    {
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
};

}  // namespace

void TstNumberEdit::typing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileEdited");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole") << "125" << "125" << 125.0 << "125.00";
    QTest::newRow("fraction") << "12.5" << "12.5" << 12.5 << "12.50";
    // The nearest double to 2.675 lies just below it, so rounding the binary value would give
    // 2.67; the box must round the decimal digits as typed.
    QTest::newRow("rounded to the decimals") << "2.675" << "2.675" << 2.68 << "2.68";
    QTest::newRow("negative") << "-3" << "-3" << -3.0 << "-3.00";
    QTest::newRow("thousands commas typed") << "1,234.5" << "1,234.5" << 1234.5 << "1,234.50";
    QTest::newRow("letters refused") << "12a3" << "123" << 123.0 << "123.00";
    QTest::newRow("second point refused") << "1.2.3" << "1.23" << 1.23 << "1.23";
    QTest::newRow("comma after the point refused") << "1.2,3" << "1.23" << 1.23 << "1.23";
    QTest::newRow("second minus refused") << "--5" << "-5" << -5.0 << "-5.00";
    QTest::newRow("minus after digits refused") << "5-" << "5" << 5.0 << "5.00";
    QTest::newRow("blank refused") << " 7 " << "7" << 7.0 << "7.00";
    QTest::newRow("plus refused") << "+8" << "8" << 8.0 << "8.00";
    // Only the letter is dropped and the digits around it stay, giving 15 and not 100000.
    QTest::newRow("exponent refused") << "1e5" << "15" << 15.0 << "15.00";
    QTest::newRow("full-width digits refused") << QStringLiteral("９1") << "1" << 1.0 << "1.00";
    // A lone point or minus may stand while editing but reads as zero on leaving, replacing the
    // earlier 40.
    QTest::newRow("point alone") << "." << "." << 0.0 << "0.00";
    QTest::newRow("minus alone") << "-" << "-" << 0.0 << "0.00";
}

void TstNumberEdit::typing()
{
    QFETCH(QString, typed);
    QFETCH(QString, whileEdited);
    QFETCH(double, value);
    QFETCH(QString, shown);
    Window w;
    w.box->setValue(40);
    QCOMPARE(w.box->text(), QStringLiteral("40.00"));
    w.focusBox();
    QCOMPARE(w.box->text(), QStringLiteral("40"));  // the plain value, all selected
    // The selected 40 is overwritten by the first accepted character, so typing 125 gives 125 and
    // not 40125.
    typeText(w.box, typed);
    QCOMPARE(w.box->text(), whileEdited);
    w.leaveBox();
    // QCOMPARE allows doubles a tiny relative difference, far smaller than the 0.005 between 2.675
    // and 2.68.
    QCOMPARE(w.box->value(), value);
    QCOMPARE(w.box->text(), shown);
}

void TstNumberEdit::pastedText_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("whileEdited");
    QTest::newRow("a number") << "-1,250.75" << "-1,250.75";
    QTest::newRow("with a currency sign") << QStringLiteral("¥12") << "40";
    QTest::newRow("two numbers") << "1 2" << "40";
    // Typing would drop just the minus, as in the "5-" row above; pasting refuses the whole text
    // and leaves 40.
    QTest::newRow("a trailing minus") << "12-" << "40";
}

// A paste is taken whole or not at all.
void TstNumberEdit::pastedText()
{
    QFETCH(QString, pasted);
    QFETCH(QString, whileEdited);
    Window w;
    w.box->setValue(40);
    w.focusBox();
    w.box->selectAll();
    // insert replaces the selection, so an accepted text stands alone and a refused one must bring
    // the 40 back.
    w.box->insert(pasted);
    QCOMPARE(w.box->text(), whileEdited);
}

QTEST_MAIN(TstNumberEdit)
#include "tst_numberedit.moc"
