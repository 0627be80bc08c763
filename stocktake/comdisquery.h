#pragma once
// What the assembly/disassembly query (拆装查询) is: the one document query with this kind.

#include "stockdocs/docquery.h"

const DocQueryKind &ComDisQueryKind();
