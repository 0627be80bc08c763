#pragma once
// A label that reports a click of the left button (links under the controls of a dialog).

#include <QLabel>

#include <functional>

class QUrl;

// Opens url in the desktop's browser when it is an http or https address; false (nothing
// opened) for any other address.
bool OpenWebAddress(const QUrl &url);

class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
