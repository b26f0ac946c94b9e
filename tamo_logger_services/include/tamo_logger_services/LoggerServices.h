#ifndef TAMO_LOGGER_SERVICES_LOGGER_SERVICES_H
#define TAMO_LOGGER_SERVICES_LOGGER_SERVICES_H

namespace tamo_logger_services
{
/** \brief Answers this node's "~get_loggers" and "~set_logger_level" (the
 *  services of rqt_logger_level and rqt_console) in place of roscpp's own
 *  handlers, through log4cxx's logger repository.
 *
 * roscpp lists the loggers through ros::console::get_loggers, whose back end
 * ros::console::impl::get_loggers in Debian's rosconsole (log4cxx 1.0) wraps
 * log4cxx's logger repository in a shared pointer of its own and so deletes
 * it on return: the next log line, or rosconsole's shutdown, then uses freed
 * memory. This library defines that back-end function itself, safely, and a
 * program that links it before rosconsole's back end (every program of this
 * system) uses this one from its first moment, so that roscpp's own services
 * are safe too until they are replaced.
 *
 * The services keep roscpp's types (roscpp/GetLoggers, roscpp/SetLoggerLevel)
 * and behaviour: the listing names every logger with its effective level,
 * "debug", "info", "warn", "error" or "fatal" (another log4cxx level as the
 * first of these that it lets through: TRACE as debug, OFF as fatal), sorted
 * by name; a level to set is one of those, in any case (any other is refused),
 * and a set level takes effect at once. They are served on roscpp's internal
 * callback queue, so the program need not spin.
 *
 * \pre The node runs (ros::start(), or a first ros::NodeHandle, was made).
 * \return true when both services are this library's; false, with a warning,
 *  when the ROS master did not take one of them.
 */
bool advertiseLoggerServices();

}  // namespace tamo_logger_services

#endif
