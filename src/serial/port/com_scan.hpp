// Body of the "com-tarama" background task: one listing, one result.
#pragma once

#include "common/channel.hpp"
#include "serial/port/port_list.hpp"

namespace kantar {

// Sends the listing (or its error) without waiting; an abandoned task's result is dropped.
void com_scan_job(const Sender<PortListResult>& result, const PortListingRoots& roots = {});

}  // namespace kantar
