/** The entry of every page: each window runs its own copy of the root. */
import './styles/tokens.css';
import './styles/global.css';
import { initErrorReporting } from './lib/errorReporting';
import { mountRoot } from './root/mount';
import { startStartupCalls } from './root/startupCalls';

startStartupCalls();
initErrorReporting();
mountRoot();
