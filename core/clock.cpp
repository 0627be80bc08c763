/*
 * Gives today's date from a replaceable function, called under the mutex, so it must not call back
 * in here.
 */
#include "clock.h"

#include <mutex>

namespace {

std::mutex g_clockMutex;
std::function<QDate()> g_clock;

}  // namespace

QDate ClientToday()
{
    std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : QDate::currentDate();
}

void SetClientToday(std::function<QDate()> today)
{
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(today);
}
