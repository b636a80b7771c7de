// The screen's synapse logic: drawing objects are blocks with named
// connection points, connectors carry the values written to an output point
// to the input points they end at, and the execution passes from block to
// block in an order built from the connectors.
//
// The connection points and the connectors' ties are read through
// ISynapseTopology, which the layer that owns anchors and snap ties
// installs; without it no screen has a synapse logic.
#pragma once

#include "platform/win32/Types.h"
#include "platform/com/Variant.h"
#include "platform/mfc/String.h"

#include <deque>
#include <map>
#include <vector>

class CDrawObj;

struct SynapseAnchor {
    int id = 0;
    CString name;
    int type = 0;  // 0 input, 1 output
    bool c0 = false, c1 = false;
};

class ISynapseTopology {
public:
    virtual ~ISynapseTopology() = default;
    // The object's connection points; false when it has no anchor set.
    virtual bool GetAnchors(CDrawObj* object, std::vector<SynapseAnchor>& anchors) = 0;
    // A connector's ties by unique object ID and anchor ID (0 = end untied);
    // false for an object that is no connector.
    virtual bool GetTies(CDrawObj* connector, LONG& startObject, int& startAnchor, LONG& endObject, int& endAnchor) = 0;
};

void SetSynapseTopology(ISynapseTopology* topology);
ISynapseTopology* GetSynapseTopology();

// The run-time table of one screen's synapse logic.
class CSynapsesLogic {
public:
    struct Anchor {
        SynapseAnchor def;
        CComVariant value;
        std::vector<CDrawObj*> downObjects;
        std::vector<Anchor*> downAnchors;
        bool IsInput() const { return def.type == 0 && (def.c0 || def.c1); }
    };
    ~CSynapsesLogic();

    Anchor* FindAnchor(CDrawObj* object, const CString& name);
    Anchor* FindAnchor(CDrawObj* object, int id);
    bool HasOutput(CDrawObj* object) const;
    bool IsReady(CDrawObj* object) const;

    std::vector<CDrawObj*> order, executed;
    CDrawObj* current = nullptr;
    bool running = false, busy = false, loopError = false, orderPassed = false;
    std::deque<std::pair<CDrawObj*, Anchor*>> fired;
    // Every connection point of every object with an anchor set.
    std::map<CDrawObj*, std::vector<Anchor*>> anchors;
};
