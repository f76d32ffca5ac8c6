// Owns: the Linux stand-ins for the platform services the program needs.
#pragma once
