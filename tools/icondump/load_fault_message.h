#pragma once
// What icondump says when an icon file does not load: the field or limit at fault.

#include <string>

#include "formats/icon/icon_load_report.h"

std::string load_fault_message(const IconLoadReport& report);
