// A static text that behaves as a web link: hand cursor, underlined text in the link colour (the
// hover colour while the pointer is over it), a tooltip with the address, and the address opened
// in the browser on a click, with a message when that fails.
#pragma once

#include <string>

#include "platform/gui/Afx.h"

class QnHyperLink : public CStatic {
public:
    QnHyperLink() = default;

    void SetLink(const std::string& address, const std::string& tooltip);
    // Asks the shell to open `address`; the shell's result (greater than 32 on success).
    virtual INT_PTR OpenLink(const std::string& address, int showCommand);
    void ReportOpenError(INT_PTR code);
    void FitToText();

    const std::string& Address() const { return address_; }
    bool IsOver() const { return over_; }
    COLORREF LinkColour() const { return linkColour_; }
    COLORREF HoverColour() const { return hoverColour_; }
    // The colour the text is painted in now.
    COLORREF TextColour() const { return over_ ? hoverColour_ : linkColour_; }
    const std::string& DisplayText() const { return displayText_; }

    BOOL DestroyWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The message for a shell result code, without the heading.
    static std::string OpenErrorText(INT_PTR code);

protected:
    void PreSubclassWindow() override;

    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnPaint();
    afx_msg void OnWindowPosChanged(WINDOWPOS* position);
    afx_msg void OnClicked();
    afx_msg HBRUSH CtlColor(CDC* dc, UINT colourType);
    DECLARE_MESSAGE_MAP()

private:
    void RepaintWithParent();

    COLORREF linkColour_ = 0x00FF4200;
    COLORREF hoverColour_ = 0x002620B2;
    bool over_ = false;
    bool fitToText_ = true;
    std::string address_;
    CFont underlinedFont_;
    CFont normalFont_;
    HCURSOR cursor_ = nullptr;
    CToolTipCtrl tooltip_;
    UINT_PTR timerId_ = 100;
    CRect clientRect_;
    std::string displayText_;
};
