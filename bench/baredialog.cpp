// The floor of the start-up benchmark: a bare Qt Widgets program (Qt only, nothing of the
// client linked) that shows one dialog and prints the moment it is shown (steady clock, ns).

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("用户名")));
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QPushButton(QStringLiteral("登录")));
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dialog.isVisible()) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("login=%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
            ::_exit(0);
        }
    });
    poll.start();
    return dialog.exec();
}
