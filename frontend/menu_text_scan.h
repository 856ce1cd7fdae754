// Two scanners over a text held in memory: one reads a line, the other a
// token of a simple list format (blanks and commas separate tokens, "//"
// starts a comment to the end of the line, double quotes keep blanks and
// commas inside one token). Each copies into a caller's buffer, always
// terminated, and answers where the next read starts.
#pragma once

#include <cstddef>

// Copies the line at text (up to a NUL or a line feed, at most 1022
// characters and never more than the buffer holds) into out and answers
// the position after its line feed. A longer line is cut, and the next
// read goes on from the cut, so nothing is lost. Null text answers null.
const char* MenuReadLine(const char* text, char* out, size_t outSize);

// Skips blanks, commas and comments, then copies one token into out
// (without its quotes when it is quoted; an unclosed quote runs to the end
// of the text) and answers the position after it. At the end of the text
// out is empty. Characters past the buffer's room are passed over.
const char* MenuReadToken(const char* text, char* out, size_t outSize);
