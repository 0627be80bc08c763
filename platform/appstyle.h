#pragma once
// The application's style: the platform style, with what it draws alike many times (scroll bars,
// tab pages, check boxes, the frames of boxes, the sections of grid headers) kept as pictures and drawn from them again. Qt's
// raster engine spreads a translucent line over worker threads once it is tall enough, which costs
// more than the line, and draws rounded frames with antialiasing; a picture is drawn in one pass.

#include <QProxyStyle>

class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    // Captions of one line are drawn from their kept glyphs once met (textruns.h).
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;

    // Pictures drawn and pictures reused since the start (for tests).
    static int drawnCount();
    static int reusedCount();
};

// Sets the application's style (call once, after the application object is made); item views
// whose colours are the same in an inactive window are not repainted when it (de)activates.
void InstallAppStyle();
