/*
 * Lists the serial ports once and offers the result without blocking.
 */
#include "serial/port/com_scan.hpp"

namespace kantar {

void com_scan_job(const Sender<PortListResult>& result, const PortListingRoots& roots) {
    (void)result.try_send(list_serial_ports(roots));
}

}  // namespace kantar
