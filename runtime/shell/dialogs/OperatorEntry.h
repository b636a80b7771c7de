// COperatorEntry: the operator's entries of texts, numbers and comments
// behind CGlobalData's entry members. A project may name a screen of its
// own for each (run modally with named parameters by the layer that owns
// screens, through IEntryScreens); otherwise texts and numbers go to the
// built-in pads and the comment entries answer -1 so that their callers
// show their own dialogs.
#pragma once

#include "platform/com/ComPtr.h"
#include "runtime/foundation/RuntimeServices.h"

#include <map>

// Parameters of an input screen by name, and display masks by parameter.
using EntryParameters = std::map<CString, CComVariant>;
using EntryFormats = std::map<CString, CString>;

class IEntryScreens {
public:
    virtual ~IEntryScreens() = default;
    // The project's keypad size class (1 small, 2 large, else normal).
    virtual int KeypadSizeClass() = 0;
    // Runs the screen named by the project setting (AlphaNumericScreen,
    // NumericScreen, TraceCommentScreen, AckCommentScreen) modally with the
    // parameters, which it updates. -1: no such screen; 0: the frame was
    // cancelled; 1: the screen closed.
    virtual int RunParameterScreen(const char16_t* setting, EntryParameters& parameters,
                                   const EntryFormats& formats) = 0;
};

class COperatorEntry : public IOperatorEntry {
public:
    // screens may be null: the pads only.
    explicit COperatorEntry(IEntryScreens* screens) : m_screens(screens) {}

    BOOL AlphaNumericEntry(CString& value, BOOL reserved, BOOL isPassword, const char16_t* title,
                           UINT maxChars) override;
    BOOL AlphaNumericEntryTyped(CString& value, BOOL isPassword, const char16_t* title, UINT maxChars) override;
    BOOL NumericEntry(double& value, BOOL reserved, const char16_t* title, double* maxValue, double* minValue,
                      const char16_t* mask, BYTE variableType) override;
    BOOL NumericEntryTyped(double& value, char16_t typed, const char16_t* title, double* maxValue, double* minValue,
                           const char16_t* mask, BYTE variableType) override;
    int TraceCommentEntry(double currentValue, double changingValue, const CString& title,
                          const CString& changingObject, CString& comment, const char16_t* mask,
                          BYTE variableType) override;
    int AckCommentEntry(const CString& title, const CString& state, const CString& help, const CString& timeOn,
                        const CString& timeOff, BOOL& useForAll, CString& comment) override;

private:
    BOOL TextEntry(CString& value, BOOL isPassword, const char16_t* title, UINT maxChars, bool typed);
    // typed 0: the proposed value selected; else that key in its place.
    BOOL NumberEntry(double& value, char16_t typed, const char16_t* title, double* maxValue, double* minValue,
                     const char16_t* mask, BYTE variableType);

    IEntryScreens* m_screens;
};
