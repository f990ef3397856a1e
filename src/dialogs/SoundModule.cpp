// The entry of the sound module (libquillo-sound.so), which carries the Qt
// Multimedia player so that the program loads Qt Multimedia and the sound
// system's libraries only when it first plays a sound.
#include "dialogs/SoundEffectPlayer.h"

extern "C" Q_DECL_EXPORT ISoundPlayer* QuilloSoundPlayer() { return &CSoundEffectPlayer::Instance(); }
