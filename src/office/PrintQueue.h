#pragma once

#include <QString>

namespace office {

// The number of jobs not yet finished in the print queue of that name (every user's); 0 when
// the queue cannot be reached.
int ActivePrintJobs(const QString& queueName);

} // namespace office
