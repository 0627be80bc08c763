// Texts drawn again from their kept glyphs look exactly as the painter's own drawText draws them.

#include "textruns.h"

#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QThread>

namespace {

// Returns a white image to draw on. The fill matters because a new QImage holds undefined pixels
// and the tests compare whole images. A dpi of 0 leaves the default resolution.
QImage blank(const QSize &size, int dpi = 0)
{
    QImage image(size, QImage::Format_RGB32);
    if (dpi > 0) {
        // QImage wants dots per metre, and an inch is 0.0254 m: 300 dpi gives 11811.
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
    }
    image.fill(Qt::white);
    return image;
}

// An unknown kind, "plain" included, returns the application font unchanged. If the CJK family is
// not installed Qt substitutes another, which does no harm, as both images of a comparison use the
// same font.
QFont fontNamed(const QString &kind)
{
    QFont f = QApplication::font();
    if (kind == u"bold")
        f.setBold(true);
    else if (kind == u"large")
        f.setPointSize(14);
    else if (kind == u"cjk")
        f.setFamily(QStringLiteral("Noto Sans CJK SC"));
    else if (kind == u"underline")
        f.setUnderline(true);
    return f;
}

} // namespace

class TestTextRuns : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and before each data row. The store is one shared instance, so without
    // clearing it the keptCount checks would include texts of earlier rows.
    void init() { TextRuns::instance().clear(); }

    void linesLookAsDrawText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("dpi");
        // Tells whether the text should be in the store after three paints. Rows with false must
        // still look the same as drawText.
        QTest::addColumn<bool>("kept");
        const int left = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                  right = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
        QTest::newRow("number on the right") << "12,345.67" << "plain" << QRectF(4, 1, 90, 20) << right << 0 << true;
        QTest::newRow("Chinese on the left") << "产品名称1234" << "plain" << QRectF(4.5, 2, 120, 19) << left << 0 << true;
        QTest::newRow("mixed scripts, centred") << "Ab 型号-7" << "bold" << QRectF(0, 0, 100, 24)
                                                << int(Qt::AlignCenter | Qt::TextSingleLine) << 0 << true;
        QTest::newRow("wider, not clipped") << "产品名称产品名称产品名称" << "plain" << QRectF(2, 2, 40, 20)
                                            << (left | Qt::TextDontClip) << 0 << true;
        // Without TextSingleLine the line break takes effect. Such texts are drawn correctly but
        // not kept, like the wrapped one below.
        QTest::newRow("two lines") << "产品\n名称" << "plain" << QRectF(2, 2, 80, 40) << int(Qt::AlignLeft) << 0 << false;
        QTest::newRow("line separator") << QStringLiteral("产品\u2028名称") << "plain" << QRectF(2, 2, 80, 40)
                                        << int(Qt::AlignLeft) << 0 << false;
        QTest::newRow("wrapped") << "产品名称 产品名称 产品名称" << "plain" << QRectF(2, 2, 60, 60)
                                 << int(Qt::AlignLeft | Qt::TextWordWrap) << 0 << false;
        // TextSingleLine is missing here too, but the text has no break and no wrapping is asked
        // for, so it still counts as one line and is kept.
        QTest::newRow("as a label aligns") << "客户名称" << "plain" << QRectF(2, 2, 120, 24)
                                           << int(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter) << 0 << true;
        // An odd height can put the centred text on half a pixel, where the rounding has to agree
        // with drawText.
        QTest::newRow("odd height") << "合计" << "large" << QRectF(3, 3, 60, 27) << right << 0 << true;
        QTest::newRow("top and bottom") << "B000123" << "cjk" << QRectF(2, 0, 80, 30)
                                        << int(Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine) << 0 << true;
        QTest::newRow("printer resolution") << "产品名称" << "plain" << QRectF(10, 10, 400, 120) << left << 300 << true;
        // The same text and rectangle as in "wider, not clipped" but without TextDontClip: the
        // kept glyphs must be cut at the cell's edge just as drawText cuts them.
        QTest::newRow("wider than its cell") << "产品名称产品名称产品名称" << "plain" << QRectF(2, 2, 40, 20) << left << 0
                                             << true;
        QTest::newRow("lower than its text") << "12.00" << "large" << QRectF(2, 2, 80, 8) << right << 0 << true;
        // With right alignment, spaces at the end affect where the visible text goes. This case is
        // left to plain drawing.
        QTest::newRow("spaces at the end") << "12.00  " << "plain" << QRectF(2, 2, 80, 20) << right << 0 << false;
        QTest::newRow("a tab inside") << "a\tb" << "plain" << QRectF(2, 2, 80, 20) << left << 0 << false;
        // In this and the next rows the order of glyphs on screen differs from the order of
        // characters in the string.
        QTest::newRow("right to left on the right") << "مرحبا 12" << "plain" << QRectF(2, 2, 120, 20) << right << 0 << true;
        QTest::newRow("both directions, centred") << "型号 مرحبا abc" << "plain" << QRectF(2, 2, 160, 20)
                                                  << int(Qt::AlignCenter | Qt::TextSingleLine) << 0 << true;
        QTest::newRow("Hebrew first, on the left") << "שלום 12.5 abc" << "bold" << QRectF(2, 2, 160, 20) << left << 0 << true;
        QTest::newRow("underlined") << "12.00" << "underline" << QRectF(2, 2, 80, 20) << right << 0 << false;
    }

    // The first paint draws plainly, the second shapes and keeps, the third draws what was kept:
    // each exactly as QPainter::drawText with the same rectangle and flags.
    void linesLookAsDrawText()
    {
        QFETCH(QString, text);
        QFETCH(QString, font);
        QFETCH(QRectF, rect);
        QFETCH(int, flags);
        QFETCH(int, dpi);
        QFETCH(bool, kept);
        const QFont f = fontNamed(font);
        // The margin beyond the rectangle makes text that spills out of it part of the comparison.
        const QSize size(int(rect.right()) + 40, int(rect.bottom()) + 20);
        QImage expected = blank(size, dpi);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&expected);
            p.setFont(f);
            p.drawText(rect, flags, text);
        }
        // Three paints are needed to reach the three ways of drawing. Each starts on a fresh
        // image, so no round can hide behind the pixels of the one before.
        for (int paint = 1; paint <= 3; ++paint) {
            QImage drawn = blank(size, dpi);
            {
                QPainter p(&drawn);
                p.setFont(f);
                TextRuns::instance().drawLine(&p, rect, flags, text, f);
            }
            QVERIFY2(drawn == expected, qPrintable(QStringLiteral("paint %1 differs").arg(paint)));
        }
        // Three paints of one text leave one entry, not one per paint.
        QCOMPARE(TextRuns::instance().keptCount(), kept ? 1 : 0);
    }

    void baselinesLookAsDrawText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("font");
        // The point is the left end of the baseline. Some rows use fractions such as 3.5 or 20.25
        // to cover positions between pixels.
        QTest::addColumn<QPointF>("baseline");
        QTest::newRow("Chinese with digits") << "产品名称1234" << "plain" << QPointF(3.5, 17);
        QTest::newRow("Latin, bold") << "Total 1,234.50" << "bold" << QPointF(0, 20.25);
        // draw() keeps this text despite the space at its end, whereas drawLine() does not keep
        // "12.00  ". Here no alignment depends on the width.
        QTest::newRow("spaces around") << " 型号 - 7 " << "large" << QPointF(6, 22);
        QTest::newRow("Arabic first") << "مرحبا 12 型号" << "plain" << QPointF(2, 18);
        QTest::newRow("CJK font") << "库存数量 Stock" << "cjk" << QPointF(2, 18);
    }

    void baselinesLookAsDrawText()
    {
        QFETCH(QString, text);
        QFETCH(QString, font);
        QFETCH(QPointF, baseline);
        const QFont f = fontNamed(font);
        QImage expected = blank(QSize(260, 36));
        {
            QPainter p(&expected);
            p.setFont(f);
            p.drawText(baseline, text);
        }
        for (int paint = 1; paint <= 3; ++paint) {
            QImage drawn = blank(expected.size());
            {
                QPainter p(&drawn);
                p.setFont(f);
                TextRuns::instance().draw(&p, baseline, text, f);
            }
            QVERIFY2(drawn == expected, qPrintable(QStringLiteral("paint %1 differs").arg(paint)));
        }
        QCOMPARE(TextRuns::instance().keptCount(), 1);
    }

    // A text's glyphs are kept per font and resolution: the same text in another font or on a
    // printer is shaped for that one, never drawn from the screen's glyphs.
    void keptPerFontAndResolution()
    {
        const QString text = QStringLiteral("产品名称");
        const QFont plain = fontNamed(QStringLiteral("plain")), large = fontNamed(QStringLiteral("large"));
        const auto paint = [&](const QFont &f, int dpi) {
            QImage image = blank(QSize(300, 80), dpi);
            QPainter p(&image);
            p.setFont(f);
            TextRuns::instance().draw(&p, QPointF(4, 40), text, f);
            // The painter is ended by hand because the image is returned while the painter is
            // still in scope.
            p.end();
            return image;
        };
        const auto reference = [&](const QFont &f, int dpi) {
            QImage image = blank(QSize(300, 80), dpi);
            QPainter p(&image);
            p.setFont(f);
            p.drawText(QPointF(4, 40), text);
            p.end();
            return image;
        };
        // Two paints are needed: the first draws plainly and the second puts the text in the
        // store.
        for (int i = 0; i < 2; ++i)
            paint(plain, 0);
        QCOMPARE(TextRuns::instance().keptCount(), 1);
        // Two rounds again, so that both new combinations are kept, and both rounds are compared
        // with drawText.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(paint(large, 0), reference(large, 0));
            QCOMPARE(paint(plain, 200), reference(plain, 200));
        }
        // The three entries are plain on screen, large on screen and plain at 200 dpi.
        QCOMPARE(TextRuns::instance().keptCount(), 3);
        // The first entry must still be intact after the same text was shaped for the other two.
        QCOMPARE(paint(plain, 0), reference(plain, 0));
    }

    // Another thread draws plainly and keeps nothing (the kept glyphs are the GUI thread's).
    void otherThreadsDrawPlainly()
    {
        const QString text = QStringLiteral("产品名称");
        QImage drawn = blank(QSize(200, 40)), expected = blank(QSize(200, 40));
        {
            QPainter p(&expected);
            p.drawText(QPointF(4, 24), text);
        }
        QThread *thread = QThread::create([&] {
            // Three paints would leave an entry if this were the GUI thread, as the tests above
            // show.
            for (int i = 0; i < 3; ++i) {
                // Without clearing, the smoothed edges of the glyphs would be painted over each
                // other and grow darker than in the expected image.
                drawn.fill(Qt::white);
                QPainter p(&drawn);
                TextRuns::instance().draw(&p, QPointF(4, 24), text, p.font());
            }
        });
        thread->start();
        // Until the thread has ended the image belongs to it; the comparison below relies on this
        // wait.
        QVERIFY(thread->wait(10000));
        delete thread;
        QCOMPARE(drawn, expected);
        QCOMPARE(TextRuns::instance().keptCount(), 0);
    }

    // A PDF is given the texts themselves (searchable, copyable): nothing is kept for it.
    void pdfGetsTheText()
    {
        // The buffer is declared before the writer so that it is still there when the writer is
        // destroyed.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&out);
        pdf.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        QPainter p(&pdf);
        // The same two texts come three times, through draw() and drawLine(), which would keep
        // them on an ordinary image.
        for (int i = 0; i < 3; ++i) {
            TextRuns::instance().draw(&p, QPointF(100, 100 + i * 200), QStringLiteral("产品名称"), p.font());
            TextRuns::instance().drawLine(&p, QRectF(100, 800 + i * 200, 2000, 200), Qt::AlignLeft, QStringLiteral("合计"),
                                          p.font());
        }
        p.end();
        QCOMPARE(TextRuns::instance().keptCount(), 0);
    }
};

QTEST_MAIN(TestTextRuns)
#include "tst_textruns.moc"
