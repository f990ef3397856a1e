#pragma once

// The phone's screens (the skin's contexts), shared by the skin, the session
// and the window. SCREEN_NONE stands for "no screen yet".
enum PhoneScreen : int {
    SCREEN_NONE = -1,
    SCREEN_INITIAL = 0,
    SCREEN_LOGIN,
    SCREEN_MAIN,
    SCREEN_MESSAGE,
    SCREEN_RECIPIENT,
};
