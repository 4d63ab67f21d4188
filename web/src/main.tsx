/** The entry of every page: each window runs its own copy of the root. */
import './styles/global.css';
import { mountRoot } from './root/mount';

mountRoot();
