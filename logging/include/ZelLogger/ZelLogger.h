#pragma once

#include <ZelLogger/Appender.h>
#include <ZelLogger/Configurators.h>
#include <ZelLogger/Level.h>
#include <ZelLogger/Logger.h>
#include <ZelLogger/RollingFileAppender.h>
