// The "O programie..." box: the product, its version and the maker's link.
#pragma once

#include "platform/gui/Afx.h"
#include "ui/QnHyperLink.h"

class CDlgAbout : public CDialog {
public:
    explicit CDlgAbout(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    QnHyperLink link_;
};
