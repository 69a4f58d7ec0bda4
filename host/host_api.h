#pragma once
// The C++ interface of the host model library. The library hides every symbol
// but the C functions of ms_model.h and what is declared, marked with
// KEELMARK_HOST_API, in the inline namespace keelmark::host_api (callers still
// write keelmark::LoadHostModel); its version script exports that namespace.

#define KEELMARK_HOST_API __attribute__((visibility("default")))
