/*
 * Draws the busy ring from one number, the step, which a timer advances every 80 ms, so twelve
 * sectors make a turn in 960 ms. Starting, stopping and recolouring just change state and ask for
 * a repaint; the painting reads the step, the colour and whether the timer runs.
 */
#include "activityindicator.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

ActivityIndicator::ActivityIndicator(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSectors;
        update();
    });
}

void ActivityIndicator::setAnimate(bool on)
{
    // Asking for the present state changes nothing; starting a running timer again would restart
    // its interval.
    if (on == m_timer.isActive())
        return;
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void ActivityIndicator::setColor(const QColor &c)
{
    m_color = c;
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    const qreal outer = side / 2.0 - 1;
    const qreal inner = outer * 0.6;
    p.translate(width() / 2.0, height() / 2.0);
    const qreal span = 360.0 / kSectors;
    for (int i = 0; i < kSectors; ++i) {
        // the lit sector and a fading tail behind it; all dim while stopped
        const int age = (m_step - i + kSectors) % kSectors;
        // With step 2, sector 2 has age 0 and alpha 1.0, sector 1 has age 1 and 0.88; from age 8
        // on the floor of 0.15 holds.
        const qreal alpha = m_timer.isActive() ? qMax(0.15, 1.0 - age * 0.12) : 0.15;
        QColor c = m_color;
        c.setAlphaF(float(alpha));
        QPainterPath path;
        const qreal a0 = i * span + 2, a1 = span - 4;
        path.arcMoveTo(QRectF(-outer, -outer, 2 * outer, 2 * outer), -a0);
        path.arcTo(QRectF(-outer, -outer, 2 * outer, 2 * outer), -a0, -a1);
        path.arcTo(QRectF(-inner, -inner, 2 * inner, 2 * inner), -(a0 + a1), a1);
        path.closeSubpath();
        p.fillPath(path, c);
    }
}

#include "moc_activityindicator.cpp"
