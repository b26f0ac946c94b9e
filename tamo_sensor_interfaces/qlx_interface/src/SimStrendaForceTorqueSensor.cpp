/*
 * Explicitly instantiates the six-axis reader for float channels.
 */
#include <qlx_interface/SimStrendaForceTorqueSensor.h>

#include "SixAxisReaderImpl.h"

template class qlx_interface::SixAxisReader<float>;
