#pragma once

// The front-panel display controller's registers, and where the simulated controller publishes
// what the panel shows in test mode.
struct LcdLayout {
    static constexpr const char* _sectionName = "LCD_DISPLAY";
    // Register offsets in the mapped window.
    static constexpr unsigned _commandRegister = 0;
    static constexpr unsigned _dataRegister = 4;
    static constexpr unsigned _rows = 2;
    static constexpr unsigned _rowLength = 40;
    static constexpr unsigned _visibleWidth = 16;

    // Test mode: the panel as a person sees it, at byte offsets from the start of the
    // shared-memory object; whole 32-bit words, characters in memory order.
    static constexpr unsigned _panelOffset = 0xF00;
    static constexpr unsigned _panelMagic = 0x4C434450;  // "LCDP": a controller publishes here
    static constexpr unsigned _magicOffset = _panelOffset;
    static constexpr unsigned _flagsOffset = _panelOffset + 4;  // the bits below
    // Twice the number of publications, odd while one is being written: a reader takes the rows
    // between two equal, even counts, so it never shows half of one publication.
    static constexpr unsigned _updatesOffset = _panelOffset + 8;
    static constexpr unsigned _rowsOffset = _panelOffset + 12;    // _rows x _visibleWidth characters
    static constexpr unsigned _panelEnd = _rowsOffset + _rows * _visibleWidth;
    static constexpr unsigned _displayOnFlag = 0x1;
    static constexpr unsigned _twoLineFlag = 0x2;
};
