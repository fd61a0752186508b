// The picture button: a click steps the value with a wrap, then sends the control's command.
#include "controls/TValuePictButtonControl.h"

OSStatus TValuePictButtonControl::ControlHit(ControlPartCode inPart, UInt32 inModifiers)
{
    const SInt32 value = GetValue();
    SetValue(value >= GetMaximum() ? GetMinimum() : value + 1);
    return TViewNoCompositingCompatible::ControlHit(inPart, inModifiers);
}
