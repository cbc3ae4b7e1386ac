#pragma once

class HardwareMapping;

// Behaviour behind the registers of one test-mode section: a simulated chip that must answer
// within a register access (a shift register clocked by writes, a controller fed command by
// command). A model never exists outside test mode.
//
// A section asks RegisterModels for its model when it is mapped in test mode and destroys it when
// it is unmapped. The callbacks run on the thread making the access, one at a time per section,
// with offsets as given to get and set. A model touches the mapping only through
// HardwareMapping::peek and poke (get and set would call it again and count as writes).
class RegisterModel {
public:
    virtual ~RegisterModel() = default;

    // Lets the model put the word that the read at this offset is about to see.
    virtual void beforeRead(HardwareMapping& section, unsigned offset);
    // Tells the model that a value was stored at this offset.
    virtual void afterWrite(HardwareMapping& section, unsigned offset, unsigned value);
};
