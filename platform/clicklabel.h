#pragma once
// A label that reports a click of the left button (links under the controls of a dialog).

#include <QLabel>

#include <functional>

class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
