// The end-of-campaign line of the adverts panel: the program's format text
// ("advertFinishesFormat") filled with a weekday, an hour and a minute.
// The format is data from a strings file, so it is never handed to printf:
// it must hold exactly one %s followed by two integer conversions, each %d
// or %02d (and any number of %%); any other format is replaced by
// "%s %d:%02d".
#pragma once

#include <cstdint>
#include <string>

std::string FormatAdvertEnd(const char* format, const char* weekday, int32_t hour, int32_t minute);
