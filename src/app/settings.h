// The "/system" and "/quality" settings tables of the console commands.
#pragma once
#include <cstdint>
#include <string>

// word1: the setting's name (compared exactly); word2: its value. A name
// that matches no row does nothing and prints nothing.
void ExecuteSystemSetting(const std::string& word1, const std::string& word2);
void ExecuteQualitySetting(const std::string& word1, const std::string& word2);
