#pragma once

// The banner the console prints first.
extern const char* const kEngineBanner;
