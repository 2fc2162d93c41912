/* Stand-in for libfprint's header: the biometric service's header includes it
 * but uses none of its declarations. */
#pragma once
