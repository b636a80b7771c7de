// A kind that scales its text against a reference width: a container that
// places a copy of it (the embedded screen) gives it the placed width.
#pragma once

class IReferenceWidth {
public:
    virtual ~IReferenceWidth() = default;
    virtual void ResetReferenceWidth() = 0;
};
