/*
 * Asks CUPS for the unfinished jobs of one named queue and returns how many there are, freeing the
 * job list CUPS allocates.
 */
#include "PrintQueue.h"

#include <cups/cups.h>

namespace office {

int ActivePrintJobs(const QString& queueName)
{
    if (queueName.isEmpty())
        return 0;
    cups_job_t* jobs = nullptr;
    const QByteArray name = queueName.toUtf8();
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    if (jobs)
        cupsFreeJobs(n > 0 ? n : 0, jobs);
    return n > 0 ? n : 0;
}

} // namespace office
