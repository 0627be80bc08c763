#include "core/startup.h"

#include "platform/appdirs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return WinMain(ResolveDataDir(QApplication::arguments()));
}
