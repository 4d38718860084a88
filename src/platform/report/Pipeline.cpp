/*
 * Builds a report's data pipeline, passing only its parent to QObject.
 */
#include "Pipeline.h"

namespace report {

// Starts visible, opening its data source, with no user name or source.
Pipeline::Pipeline(QObject* parent) : QObject(parent) {}

} // namespace report
