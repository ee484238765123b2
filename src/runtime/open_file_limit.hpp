// The process's limit of open files: the full fleet (32 listeners with up to
// 32 connections each, logs, ports, the display) needs more descriptors than
// the usual default soft limit of 1,024.
#pragma once

namespace kantar {

// Raises the soft limit to the hard limit; on failure the limit stays as it was.
void raise_open_file_limit();

}  // namespace kantar
