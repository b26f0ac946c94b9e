/*
 * Explicitly instantiates the six-axis reader for short (int16) channels.
 */
#include <qlx_interface/StrendaForceTorqueSensor.h>

#include "SixAxisReaderImpl.h"

template class qlx_interface::SixAxisReader<short>;
