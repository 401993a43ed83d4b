// How long operations report what they are doing and learn that the user wants them to stop.
// The caller lends the object for the whole operation; the operation never owns or deletes it.
#pragma once

#include <string>

class IQnProgress {
public:
    // The range of the progress bar.
    virtual void SetRange(int lower, int upper) = 0;
    // These three let the user interface process its pending messages before they return.
    virtual void SetPos(int position) = 0;
    // The heading line: what is being done.
    virtual void SetTitle(std::string title) = 0;
    // The status line, usually a counter.
    virtual void SetText(std::string text) = 0;
    // True once the user has asked to stop, and from then on.
    virtual bool IsCancelled() = 0;

protected:
    ~IQnProgress() = default;
};
