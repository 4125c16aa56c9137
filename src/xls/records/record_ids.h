#pragma once

// Record type numbers by their names (record_list.inc): rid::kFormula, rid::kBOF, ...

#include <cstdint>

namespace quarvel::rid {

#define XLS_RECORD(name_, type_, class_) inline constexpr uint16_t k##name_ = type_;
#define XLS_OLD_RECORD(name_, type_, class_) inline constexpr uint16_t k##name_ = type_;
#include "xls/records/record_list.inc"
#undef XLS_OLD_RECORD
#undef XLS_RECORD

}  // namespace quarvel::rid
