// Requesters of variables that the database counts apart. The driver host's
// drivers, the OPC client's items and the network client derive from these
// beside their property-owner base, so the database recognises them without
// knowing their classes.
#pragma once

// Its marks count as I/O use of the variable.
class CIORequester {
public:
    virtual ~CIORequester() = default;
};

// A driver: the device side, whose first write of a retentive value and whose
// marks are the device's.
class CDriverRequester : public CIORequester {};
