#pragma once
// errno as the system error numbers the layer reports (os_layer.h), one mapping for every
// POSIX file of the layer.

namespace os {

int sys_error_of(int error_number);

}  // namespace os
