// CDrawGridBox: the grid box, a screen object that shows a table of text
// cells in a grid control, from an SQL query or a separated text file, with
// a title band and a bar of up to six buttons (Refresh, Update, Save, Select
// All, Insert, Delete). Stored under the type name "GridBox". This file
// holds its settings, their stored forms and the set-up of the grid's
// columns.
#pragma once

#include "runtime/drawing/core/DrawObj.h"

class CGridCtrl;

// Button size and place.
enum eGridBtnSize : BYTE { enum_gbz_small = 0, enum_gbz_medium = 1, enum_gbz_large = 2 };
enum eGridBtnAlign : BYTE { enum_gba_left = 0, enum_gba_top = 1, enum_gba_right = 2, enum_gba_bottom = 3 };

class CDrawGridBox : public CDrawObj {
    DECLARE_SERIAL(CDrawGridBox)
public:
    CDrawGridBox();
    explicit CDrawGridBox(const RECT& rect);
    ~CDrawGridBox() override;
    // From the pool tagged "DrawGridBox" (General setting DrawGridBoxhHeap;
    // 0 the ordinary heap).
    static void* operator new(size_t size);
    static void operator delete(void* object);

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 119; }
    void GetName(CString& name) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;

    // ---- the grid's columns ----
    // Every column anew: one fixed row of headings and one fixed column of
    // row numbers, then one column per ColumnList entry (its project string
    // when the object is on a screen and the entry names one).
    void InitColumns(CGridCtrl& grid) const;
    // The width ColumnsWidths gives column col: tokens split by '|', token k
    // for column k; below 1 auto-sized, 1 or more that many pixels; the walk
    // stops at the first token that is not a number. Column 0 is always
    // auto-sized.
    void ApplyColumnWidth(CGridCtrl& grid, int col) const;
    // Colours, sizing, editability and visibility into the grid, its owner
    // detached meanwhile: the grid's lines and the default cell's text in
    // the stroke colour, backgrounds in the fill colour (alternate rows a
    // highlight of it when the grid colours them); shown only on a local
    // screen while the object is visible in all its containers.
    void ApplyGridSettings(CGridCtrl& grid);
    // The heading of a ColumnList entry.
    CString ColumnHeading(const CString& entry) const;

    // ---- settings ----
    BYTE Border = 4;
    bool ShowControl = true;
    bool AutoLayout = false;
    bool Clickable = true;
    bool ReadOnly = false;
    bool PromptPad = false;
    bool IconBtn = false;
    bool RefreshBtn = true, UpdateBtn = true, SaveBtn = true, SelectAllBtn = true, InsertBtn = true, DeleteBtn = true;
    BYTE Size = enum_gbz_small;
    BYTE Pos = enum_gba_bottom;
    CString ColumnsWidths;
    CString RefreshTxt, UpdateTxt, SaveTxt, SelectAllTxt, InsertTxt, DeleteTxt;
    CString DSN, User, Query, TextFileName, Separator;
    bool UpdateVariable = false;
    CStringArray ColumnList;
    LOGFONTW GridFont{};
    // The field names of the current result (copied with the settings).
    CStringArray FieldNames;

protected:
    void SetDefaults();
};

// Enters "GridBox" into the drawing-object type registry (once).
void RegisterGridBoxKind();
