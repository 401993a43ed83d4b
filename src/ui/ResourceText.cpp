#include "ui/ResourceText.h"

#include "platform/win/WinResource.h"

std::string LoadStringText(UINT id) {
    std::string text;
    TryLoadStringText(id, text);
    return text;
}

bool TryLoadStringText(UINT id, std::string& text) {
    bool found = false;
    text = QnLoadStringA(AfxGetResourceHandle(), id, &found);
    return found;
}
