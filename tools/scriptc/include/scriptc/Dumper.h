// Writes a block model out as assembler text (which assembles back to the
// same block), or as the VM's verbose reading listing.
#pragma once

#include <string>

#include "scriptc/Block.h"

namespace scriptc {

std::string dumpBlock(const Block& block);
std::string listBlock(const Block& block);

}  // namespace scriptc
