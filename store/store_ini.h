#pragma once
// The accessor of one store operation: a CIni on a copy of the store path.
#include "core/app.h"
#include "store/ini.h"

namespace sorn {

class StoreIni : public CIni {
public:
    StoreIni() { SetFilePath(theApp().m_iniPath.c_str()); }
};

}  // namespace sorn
