// Interim: the lifecycle calls of the module handle until the engine has them.
#pragma once

#include "sheet/engine/gdw-file.h"

// Lifecycle calls on a gdw_file handle that let callers build and link against the full set. Only
// gdw_open_file does any work, and it needs a handle and a zero-terminated path; the rest answer
// kErrNotImplemented, so callers must check the result, as OSTX_NODISCARD demands.
OSTX_NODISCARD ResultCode gdw_open_file(gdw_file* handle, const uint16_t* path,
                                        const uint16_t* password, gdw_file_signature* out);
OSTX_NODISCARD ResultCode gdw_file_unsuspend_file(gdw_file* handle, const uint16_t* path,
                                                  uint32_t path_length, const uint16_t* password,
                                                  uint32_t password_length,
                                                  gdw_file_signature* signature);
OSTX_NODISCARD ResultCode gdw_file_suspend_file(gdw_file* handle);
OSTX_NODISCARD ResultCode gdw_save_file(gdw_file* handle, gdw_file_signature* out);
OSTX_NODISCARD ResultCode gdw_save_file_as(gdw_file* handle, const uint16_t* path,
                                           gdw_file_signature* out);
