#pragma once
// The client's today: the real date, or the date a test's clock gives. The document frames, the
// receipt editor and the statistics read it.

#include <QDate>

#include <functional>

QDate ClientToday();
// An empty function brings the real date back.
void SetClientToday(std::function<QDate()> today);
