#pragma once
// A busy indicator: a ring of sectors of which one is lit and turns while it animates.

#include <QColor>
#include <QTimer>
#include <QWidget>

class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget *parent = nullptr);

    void setAnimate(bool on);
    bool animate() const { return m_timer.isActive(); }
    void setColor(const QColor &c);
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
    QColor m_color = Qt::white;
    static constexpr int kSectors = 12;
};
