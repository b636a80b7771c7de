// A trend with Basic code of its own, in a token project, for the tests of
// its script events.
#pragma once

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/logic/basic/ScriptCode.h"
#include "tests/common/SysLogLines.h"

class CScriptedTrend : public CDrawTrendObj {
public:
    explicit CScriptedTrend(const char16_t* code) : CDrawTrendObj(RECT{0, 0, 300, 200}) {
        Name = u"Trend1";
        Script = new CScriptCode(this);
        Script->Code = code;
    }
    CWdeDoc* GetProjectDoc() override { return testutil::FakeProject(); }
};
