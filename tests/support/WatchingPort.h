#pragma once

#include "PortOutput.h"
#include "Unit1.h"

#include <cstdint>
#include <vector>

// Records every write together with what the window showed at that moment;
// a write while no window is attached (creation, destruction) counts as one
// made with the hardware box unchecked.
class WatchingPort : public PortOutput
{
public:
    struct Write
    {
        std::uint16_t address;
        int data;
        bool enabled;
        QString shown; // the value panel's text at the moment of the write
    };

    void Out32(std::uint16_t portAddress, std::uint8_t data) override
    {
        Write write{portAddress, data, false, {}};
        if (form) {
            write.enabled = form->cbEnHW->isChecked();
            write.shown = form->Panel2->text();
        }
        writes.push_back(write);
    }

    TForm1 *form = nullptr;
    std::vector<Write> writes;
};
